// Data set presets of the generator.
#pragma once
