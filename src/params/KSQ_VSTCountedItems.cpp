/*
 * Wraps the shared index-error text in the exception that bounds checks throw.
 */
#include "params/KSQ_VSTCountedItems.h"

#include "platform/KSQ_Assertions.h"

#include <string>

std::out_of_range IndexOutOfBounds(VstInt32 index)
{
    return std::out_of_range(IndexOutOfBoundsText(index));
}
