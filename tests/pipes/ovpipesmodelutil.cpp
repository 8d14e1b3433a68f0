// The model tests' glTF validator and GLB helpers, built into this program as well.
#include "../models/ovmodeltestutil.cpp"
