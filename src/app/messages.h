// The fault lines live with the data set's code, so every layer above writes them alike.
#pragma once

#include "transport/messages.h"
