/*
 * Builds errors from a domain, a code and an optional dictionary, and turns them into text. The
 * factory that takes plain text wraps it in a one-entry dictionary and hands over to the other
 * factory, and localizedDescription later reads that same key back.
 */
#include "foundation/NSError.h"

OBJC_CLASS_IMPLEMENTATION(NSError, NSObject);

Ref<NSError> NSError::errorWithDomain(Ref<NSString> domain, long code, Ref<NSDictionary> userInfo) {
    return make<NSError>(std::move(domain), code, std::move(userInfo));
}

Ref<NSError> NSError::errorWithDomain(std::string_view domain, long code,
                                      std::string_view localizedDescription) {
    NSDictionary::Entries entries;
    entries[NSLocalizedDescriptionKey] = NSString::stringWithUTF8String(localizedDescription);
    return errorWithDomain(NSString::stringWithUTF8String(domain), code,
                           make<NSDictionary>(std::move(entries)));
}

Ref<NSString> NSError::localizedDescription() const {
    if (userInfo_) {
        // A null result here is no failure: it falls through to the sentence made from the domain
        // and code.
        Ref<NSString> text = ref_cast<NSString>(userInfo_->objectForKeyedSubscript(
            NSString::stringWithUTF8String(NSLocalizedDescriptionKey)));
        if (text) return text;
    }
    // Domain "D" with code 5 gives "(D error 5.)"; a null domain contributes no text.
    return NSString::stringWithUTF8String("The operation couldn\u2019t be completed. (" +
                                          (domain_ ? domain_->string() : std::string()) +
                                          " error " + std::to_string(code_) + ".)");
}

std::string NSError::description() const {
    return "Error Domain=" + (domain_ ? domain_->string() : std::string("(null)")) +
           " Code=" + std::to_string(code_) + " \"" + localizedDescription()->string() + "\"";
}
