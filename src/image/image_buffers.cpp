/*
 * Defines two global arrays of IMAGE_MAX_LENGTH bytes, zeroed at program start.
 */
#include "image/image_file.h"

std::uint8_t ImageBuffer[IMAGE_MAX_LENGTH];
std::uint8_t RomBuffer[IMAGE_MAX_LENGTH];
