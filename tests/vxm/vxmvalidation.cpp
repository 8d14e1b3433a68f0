// The model tests' glTF validator helper, built into this program as well.
#include "../models/ovmodeltestutil.cpp"
