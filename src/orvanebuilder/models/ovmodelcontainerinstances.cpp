// Explicit instantiations of the container templates for the element types of the model
// generators, kept beside those types so that the core's list needs no header from above it.
#include "ovarray.h"
#include "ovlist.h"

#include "ovnoisemodelbuilder.h"
#include "ovnoisemodelgrid.h"

template class OVC::OVArray<OVC::OVSNoiseColorItem>;
template class OVC::OVArray<OVC::OVNoiseModelGridItem*>;
template class OVC::OVList<OVC::OVSNoiseColorItem>;
