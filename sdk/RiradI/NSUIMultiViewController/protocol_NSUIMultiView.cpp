#include <RiradI/NSUIMultiViewController/protocol_NSUIMultiView.h>
