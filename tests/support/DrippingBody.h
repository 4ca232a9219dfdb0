#pragma once

#include <httplib.h>

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

// A body that arrives, after a first burst, one byte at a time with a pause between bytes: a
// transfer that never stops, so a rule that waits for silence never strikes, but that would take
// far too long to finish. The whole of `content` is announced as its Content-Length; range
// requests are served from their offset.
inline void serveDripping(httplib::Response& res, std::string content, size_t burst,
                          std::chrono::milliseconds pause, const char* type = "application/octet-stream")
{
    const size_t size = content.size();
    res.set_content_provider(size, type,
                             [content = std::move(content), burst, pause, sent = size_t(0)](
                                 size_t offset, size_t length, httplib::DataSink& sink) mutable {
                                 size_t chunk = 1;
                                 if (sent < burst)
                                     chunk = std::min(length, burst - sent);
                                 else
                                     std::this_thread::sleep_for(pause);
                                 if (!sink.write(content.data() + offset, chunk))
                                     return false;
                                 sent += chunk;
                                 return true;
                             });
}
