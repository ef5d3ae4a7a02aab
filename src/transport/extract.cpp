#include "transport/extract.h"

#include "state/state.h"

void update_T() {}
