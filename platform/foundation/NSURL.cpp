/*
 * Parses, builds and takes apart URLs. A URL is kept as a prefix up to the path, the path, and a
 * suffix of query and fragment, with the scheme and host stored separately for lookup. The path
 * stays percent-encoded inside the object; path() decodes it, and lastPathComponent and
 * pathExtension build on that decoded form.
 */
#include "foundation/NSURL.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

OBJC_CLASS_IMPLEMENTATION(NSURL, NSObject);

namespace {

// Takes an unsigned char because isalnum is undefined for negative values, which a plain char may
// hold.
bool isUnreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isAllowedInURL(unsigned char c) {
    return isUnreserved(c) || std::string_view(":/?#[]@!$&'()*+,;=%").find(static_cast<char>(c)) !=
                                  std::string_view::npos;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes byte by byte, so "a%20b" becomes "a b". A "%" without two hex digits after it is copied
// as it stands.
std::string percentDecode(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Skips the two digits; the loop’s own step skips the "%".
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// Encodes what a path may not hold as it stands; "/" is kept as the separator when asked.
std::string percentEncodePath(std::string_view text, bool keepSlash) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        // "?", "#" and "%" are not in this set: left bare, they would start a query, a fragment or
        // an escape. "#" is 0x23 and becomes "%23".
        if (isUnreserved(c) || (keepSlash && c == '/') ||
            std::string_view("!$&'()*+,;=:@").find(ch) != std::string_view::npos) {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}

}  // namespace

Ref<NSURL> NSURL::URLWithString(const Ref<NSString>& text) {
    if (!text || text->string().empty()) return nullptr;
    const std::string& s = text->string();
    bool seenFragment = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (!isAllowedInURL(c)) return nullptr;
        // Each "%" must have two hex digits, so the decoding below never meets a broken escape.
        if (c == '%' && (i + 2 >= s.size() || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0)) {
            return nullptr;
        }
        if (c == '#') {
            if (seenFragment) return nullptr;
            seenFragment = true;
        }
    }

    // scheme ":" — letters first, then letters, digits, "+", "-" and ".".
    std::string scheme;
    // Marks where the unparsed part starts. It moves past the scheme and then past the authority,
    // and without either it stays 0, leaving the prefix empty.
    std::size_t rest = 0;
    std::size_t colon = s.find(':');
    // A colon after "/", "?" or "#" belongs to a later part, as in "a/b:c". If none of those
    // occurs, find_first_of gives npos, which is greater than any colon position.
    if (colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(s[0])) &&
        s.find_first_of("/?#") > colon) {
        bool valid = true;
        for (std::size_t i = 0; i < colon; ++i) {
            auto c = static_cast<unsigned char>(s[i]);
            valid = valid && (std::isalnum(c) || c == '+' || c == '-' || c == '.');
        }
        if (valid) {
            for (std::size_t i = 0; i < colon; ++i) {
                scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
            }
            rest = colon + 1;
        }
    }

    std::string host;
    if (s.compare(rest, 2, "//") == 0) {
        std::size_t start = rest + 2;
        std::size_t end = s.find_first_of("/?#", start);
        if (end == std::string::npos) end = s.size();
        std::string authority = s.substr(start, end - start);
        // User information is cut from the host only; the prefix still holds it.
        std::size_t at = authority.rfind('@');
        if (at != std::string::npos) authority.erase(0, at + 1);
        // A bracketed IPv6 address contains colons of its own, so it ends at "]" and not at the
        // port’s colon: "[::1]:80" gives "::1".
        if (!authority.empty() && authority.front() == '[') {
            std::size_t close = authority.find(']');
            if (close == std::string::npos) return nullptr;
            host = authority.substr(1, close - 1);
        } else {
            host = percentDecode(authority.substr(0, authority.find(':')));
        }
        rest = end;
    }
    std::size_t pathEnd = std::min(s.find_first_of("?#", rest), s.size());
    return make<NSURL>(s.substr(0, rest), s.substr(rest, pathEnd - rest), s.substr(pathEnd),
                       std::move(scheme), std::move(host));
}

// Makes a relative path absolute against the current folder at the time of the call. From "/tmp",
// "a b" as a directory gets the encoded path "/tmp/a%20b/".
Ref<NSURL> NSURL::fileURLWithPath(const Ref<NSString>& path, bool isDirectory) {
    if (!path || path->string().empty()) return nullptr;
    std::string absolute = path->string();
    if (absolute.front() != '/') {
        // With a null buffer getcwd allocates the result, which is why it is freed below; on
        // failure the base is "/" and free gets a harmless null.
        char* cwd = getcwd(nullptr, 0);
        std::string base = cwd ? cwd : "/";
        std::free(cwd);
        absolute = base + (base.back() == '/' ? "" : "/") + absolute;
    }
    if (isDirectory && absolute.back() != '/') absolute += '/';
    return make<NSURL>("file://", percentEncodePath(absolute, true), "", "file", "");
}

// Adds exactly one slash if the path doesn’t end in one, and keeps the query and fragment after
// the longer path. Slashes inside the component remain separators.
Ref<NSURL> NSURL::URLByAppendingPathComponent(const Ref<NSString>& component) const {
    if (!component) return nullptr;
    std::string path = path_;
    if (path.empty() || path.back() != '/') path += '/';
    path += percentEncodePath(component->string(), true);
    return make<NSURL>(prefix_, path, suffix_, scheme_, host_);
}

// Trailing slashes are removed after decoding, but a lone "/" stays: "/a%20b/" gives "/a b".
Ref<NSString> NSURL::path() const {
    std::string decoded = percentDecode(path_);
    while (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
    return NSString::stringWithUTF8String(decoded);
}

Ref<NSString> NSURL::lastPathComponent() const {
    std::string decoded = path()->string();
    if (decoded == "/") return NSString::stringWithUTF8String(decoded);
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
    return NSString::stringWithUTF8String(decoded.substr(decoded.rfind('/') + 1));
}

std::string NSURL::pathExtension() const {
    std::string last = lastPathComponent()->string();
    std::size_t dot = last.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".profile" gives "", while "a.tar.gz"
    // gives "gz".
    return dot == std::string::npos || dot == 0 ? "" : last.substr(dot + 1);
}
