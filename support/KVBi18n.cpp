/*
 * Identity translation: every text is returned exactly as it was given.
 */
#include "KVBi18n.h"

std::string Translate(const std::string& text)
{
    return text;
}
