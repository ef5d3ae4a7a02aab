#include "ltscene/presets.h"
