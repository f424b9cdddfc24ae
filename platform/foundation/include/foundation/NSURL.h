#pragma once

#include <string>

#include "NSString.h"

OBJC_CLASS_DECLARE(NSURL);

// A URL as RFC 3986 writes it: scheme, authority, path, query and fragment, kept in their encoded
// form. A URL without a scheme is a relative one.
class NSURL : public NSObject {
    OBJC_CLASS_INTERFACE(NSURL);

public:
    // No object for no text, an empty text, or one that is not a URL: a character that a URL can't
    // hold unencoded (a space, say), a broken percent escape, or a second "#".
    static Ref<NSURL> URLWithString(const Ref<NSString>& text);
    // A file: URL for the path, made absolute against the working folder; a directory URL ends in
    // "/". No object for no path or an empty one.
    static Ref<NSURL> fileURLWithPath(const Ref<NSString>& path, bool isDirectory);

    // This URL with one more path component (percent-encoded as needed).
    Ref<NSURL> URLByAppendingPathComponent(const Ref<NSString>& component) const;

    Ref<NSString> absoluteString() const {
        return NSString::stringWithUTF8String(prefix_ + path_ + suffix_);
    }
    // The scheme in lower case; empty for a relative URL.
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    bool isFileURL() const { return scheme_ == "file"; }
    bool hasDirectoryPath() const { return !path_.empty() && path_.back() == '/'; }
    // The path, percent-decoded, without a trailing "/" (except for "/" itself).
    Ref<NSString> path() const;
    // The last path component, percent-decoded.
    Ref<NSString> lastPathComponent() const;
    // The last path component's extension, without the dot; empty when it has none.
    std::string pathExtension() const;

    std::string description() const override { return prefix_ + path_ + suffix_; }

    // prefix: scheme and authority; path: encoded; suffix: query and fragment with their marks.
    NSURL(std::string prefix, std::string path, std::string suffix, std::string scheme,
          std::string host)
        : prefix_(std::move(prefix)),
          path_(std::move(path)),
          suffix_(std::move(suffix)),
          scheme_(std::move(scheme)),
          host_(std::move(host)) {}

private:
    std::string prefix_;
    std::string path_;
    std::string suffix_;
    std::string scheme_;
    std::string host_;
};
