// Every record of the wire protocol.
#pragma once

#include "proto/control.h"
#include "proto/snapshot.h"
