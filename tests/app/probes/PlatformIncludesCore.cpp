// Must not build: the platform layer cannot see the program's logic.
#include "cards/CardSet.h"
