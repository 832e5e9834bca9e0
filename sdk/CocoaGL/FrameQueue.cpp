#include "FrameQueue.h"
