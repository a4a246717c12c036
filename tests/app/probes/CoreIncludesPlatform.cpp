// Builds: the core layer sees the platform layer below it.
#include "cards/CardSet.h"
#include "cardwall/CardWall.h"
