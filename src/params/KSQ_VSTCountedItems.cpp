#include "params/KSQ_VSTCountedItems.h"

#include <string>

std::out_of_range IndexOutOfBounds(VstInt32 index)
{
    return std::out_of_range("Index out of bounds (" + std::to_string(index) + ")");
}
