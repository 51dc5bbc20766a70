#pragma once

#include <memory>
#include <string>

#include "network/http_client.h"

/// The body of `backup add`: the regular file at `path`, read whole before it is sent when it is
/// small (its size as the file system gives it at most 16 MiB; the kernel's own files tell
/// their length only when read), else read from disk piece by piece while it is sent, so that
/// memory stays bounded whatever its size. A file that is absent, unreadable, no regular file,
/// or that grows past the bound while it is read, ends the command with an error report.
std::unique_ptr<net::BodySource> open_upload(const std::string& path);
