#pragma once

#include "NSDictionary.h"
#include "NSString.h"

OBJC_CLASS_DECLARE(NSError);

// The key of the user-info entry that holds an error's localized description.
inline constexpr const char* NSLocalizedDescriptionKey = "NSLocalizedDescription";

// A failure, as platform calls report it through their error out-parameter.
class NSError : public NSObject {
    OBJC_CLASS_INTERFACE(NSError);

public:
    NSError(Ref<NSString> domain, long code, Ref<NSDictionary> userInfo)
        : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

    static Ref<NSError> errorWithDomain(Ref<NSString> domain, long code,
                                        Ref<NSDictionary> userInfo);
    // The common case: an error whose user info holds just its localized description.
    static Ref<NSError> errorWithDomain(std::string_view domain, long code,
                                        std::string_view localizedDescription);

    const Ref<NSString>& domain() const { return domain_; }
    long code() const { return code_; }
    const Ref<NSDictionary>& userInfo() const { return userInfo_; }
    // The user info's description, else a generic sentence naming the domain and code.
    Ref<NSString> localizedDescription() const;

    // Error Domain=<domain> Code=<code> "<localized description>"
    std::string description() const override;

private:
    Ref<NSString> domain_;
    long code_;
    Ref<NSDictionary> userInfo_;
};
