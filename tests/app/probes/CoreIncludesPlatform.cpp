// Builds: the core layer sees the platform layer below it.
#include "cardwall/CardWall.h"
#include "cards/CardSet.h"
