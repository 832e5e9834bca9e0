#include <NSUIMultiViewController/protocol_NSUIMultiView.h>
