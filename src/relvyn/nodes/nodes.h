#pragma once
// The terrain node types: the node record and descriptor with the procedures all terrain types share,
// pin typing, the catalogue of node types, graph errors and the registration of every node type.
#include "relvyn/nodes/catalogue.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/graph_error.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/nodes/registration.h"
