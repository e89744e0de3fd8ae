/*
 * Holds one process-wide TFormatSettings, built on first use; resetting assigns a
 * default-constructed value.
 */
#include "platform/format_settings.h"

namespace plat {

namespace {
TFormatSettings& instance()
{
    static TFormatSettings settings;
    return settings;
}
} // namespace

TFormatSettings& FormatSettings()
{
    return instance();
}

void ResetFormatSettings()
{
    instance() = TFormatSettings{};
}

} // namespace plat
