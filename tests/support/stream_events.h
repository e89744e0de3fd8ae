#pragma once

#include <string>

// The events of a server-sent stream without the keep-alive comments
// (lines starting with ':') that may come between them.
inline std::string StreamEventsOf(const std::string& streamed)
{
    std::string events;
    for (size_t at = 0; at < streamed.size();) {
        const size_t end = streamed.find("\n\n", at);
        const std::string event = streamed.substr(at, end == std::string::npos ? std::string::npos : end + 2 - at);
        if (event.rfind(":", 0) != 0)
            events += event;
        at = end == std::string::npos ? streamed.size() : end + 2;
    }
    return events;
}
