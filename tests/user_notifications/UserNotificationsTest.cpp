/*
 * Checks the notification content, attachment and service extension classes through their public
 * calls. The content tests work in memory and look at default values, copying and independence
 * between objects. The attachment tests put real files in a temporary folder, pass their URLs to
 * attachmentWithIdentifier, and check either the attachment or the error it fills in. The last
 * test hands a request to the service extension and collects what its callback delivers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "foundation/NSNumber.h"
#include "posix/Posix.h"
#include "support/TemporaryFolder.h"
#include "user_notifications/UNNotificationAttachment.h"
#include "user_notifications/UNNotificationServiceExtension.h"

namespace {

// Typed off_t so that size sums are done in the type that truncate takes: 50 * kMegabyte is
// 52428800 bytes.
constexpr off_t kMegabyte = 1024 * 1024;

// The getters are dereferenced without a null check, so a getter that returned null would crash
// the test, not just fail an expectation.
TEST(UNNotificationContentTest, StartsWithEmptyValuesNeverNone) {
    Ref<UNNotificationContent> content = make<UNMutableNotificationContent>();
    EXPECT_EQ(content->title()->string(), "");
    EXPECT_EQ(content->subtitle()->string(), "");
    EXPECT_EQ(content->body()->string(), "");
    EXPECT_EQ(content->userInfo()->count(), 0u);
    EXPECT_EQ(content->attachments()->count(), 0u);
}

// Edits go both ways: first the copy is changed and the original read, then the original is
// changed and the copy read. A field shared between the two would show up in one of the
// directions.
TEST(UNNotificationContentTest, MutableCopyHoldsTheValuesAndEditingEitherLeavesTheOther) {
    Ref<UNMutableNotificationContent> original = make<UNMutableNotificationContent>();
    original->setTitle("title"_ns);
    original->setSubtitle("subtitle"_ns);
    original->setBody("body"_ns);
    NSDictionary::Entries payload;
    payload["ab"] = "x"_ns;
    original->setUserInfo(make<NSDictionary>(std::move(payload)));

    Ref<UNMutableNotificationContent> copy = original->mutableCopy();
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy == original);
    EXPECT_EQ(copy->title()->string(), "title");
    EXPECT_EQ(copy->subtitle()->string(), "subtitle");
    EXPECT_EQ(copy->body()->string(), "body");
    EXPECT_TRUE(copy->userInfo()->objectForKeyedSubscript("ab"_ns));

    // Constructed directly with a null URL, not through attachmentWithIdentifier, so this test
    // needs no file on disk.
    Ref<NSObject> attachment[] = {make<UNNotificationAttachment>("a"_ns, nullptr, "public.png"_ns)};
    copy->setTitle("changed"_ns);
    copy->setUserInfo(nullptr);
    copy->setAttachments(NSArray::arrayWithObjects(attachment, 1));
    EXPECT_EQ(original->title()->string(), "title");
    EXPECT_EQ(original->userInfo()->count(), 1u);
    EXPECT_EQ(original->attachments()->count(), 0u);

    original->setBody("new body"_ns);
    EXPECT_EQ(copy->body()->string(), "body");
}

// Each value is changed after it was set. A setter that kept the caller's object would then show
// "ab" as the title and a count of 1 for the dictionary and the array.
TEST(UNNotificationContentTest, SettersKeepACopyOfMutableValues) {
    Ref<UNMutableNotificationContent> content = make<UNMutableNotificationContent>();
    Ref<NSMutableString> title = make<NSMutableString>("a");
    Ref<NSMutableDictionary> userInfo = make<NSMutableDictionary>();
    Ref<NSMutableArray> attachments = make<NSMutableArray>();
    content->setTitle(title);
    content->setUserInfo(userInfo);
    content->setAttachments(attachments);
    title->appendString("b"_ns);
    userInfo->setObject("v"_ns, "k"_ns);
    attachments->addObject(make<UNNotificationAttachment>("a"_ns, nullptr, "public.png"_ns));
    EXPECT_EQ(content->title()->string(), "a");
    EXPECT_EQ(content->userInfo()->count(), 0u);
    EXPECT_EQ(content->attachments()->count(), 0u);

    // An immutable array can't change under the content, so here the getter is expected to give
    // back the very array that was set.
    Ref<NSArray> immutable = NSArray::array();
    content->setAttachments(immutable);
    EXPECT_TRUE(content->attachments() == immutable);
}

// GoogleTest builds a new fixture object for each test, so every test has its own folder and file
// names can't clash between tests.
class UNNotificationAttachmentTest : public testing::Test {
protected:
    // A file of the size given in the test folder (sparse, so large ones cost nothing).
    Ref<NSURL> fileOfSize(const std::string& name, off_t size) {
        // The file must exist before truncate can set its length, so it is first written empty.
        // The check is an EXPECT because ASSERT macros return without a value and don't compile in
        // a function that returns one.
        std::string path = folder.write(name, "");
        EXPECT_EQ(truncate(path.c_str(), size), 0);
        return NSURL::fileURLWithPath(NSString::stringWithUTF8String(path), false);
    }
    // Attachment options that name the file's type; none for no type.
    static Ref<NSDictionary> typeHintOptions(const char* type) {
        // A null dictionary stands for a call without options, so the type has to come from the
        // file name.
        if (!type) return nullptr;
        NSDictionary::Entries entries;
        entries[UNNotificationAttachmentOptionsTypeHintKey] = NSString::stringWithUTF8String(type);
        return make<NSDictionary>(std::move(entries));
    }
    test::TemporaryFolder folder;
};

// The limits are inclusive: an image of exactly 10 * 1048576 = 10485760 bytes passes, while the
// refusal test adds one byte. The table also covers an upper-case extension, an empty file, and
// hints that supply a type the name doesn't give.
TEST_F(UNNotificationAttachmentTest, AcceptsSupportedFilesWithinTheirKindsLimit) {
    struct Case {
        const char* name;
        off_t size;
        const char* typeHint;
        const char* type;
    };
    const Case cases[] = {
        {"image.png", 6112, nullptr, "public.png"},
        {"photo.JPG", 10 * kMegabyte, nullptr, "public.jpeg"},
        {"anim.gif", 0, nullptr, "com.compuserve.gif"},
        {"sound.mp3", 5 * kMegabyte, nullptr, "public.mp3"},
        {"clip.mp4", 50 * kMegabyte, nullptr, "public.mpeg-4"},
        {"image.dat", 100, "public.png", "public.png"},
        {"noextension", 100, "public.jpeg", "public.jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<NSURL> url = fileOfSize(c.name, c.size);
        Ref<NSDictionary> options = typeHintOptions(c.typeHint);
        // The error variable starts non-null so that any write to it on success is noticed, even
        // one that only clears it.
        Ref<NSError> sentinel = NSError::errorWithDomain("Test", 1, "untouched");
        Ref<NSError> error = sentinel;
        Ref<UNNotificationAttachment> attachment =
            UNNotificationAttachment::attachmentWithIdentifier("image.png"_ns, url, options,
                                                               &error);
        ASSERT_TRUE(attachment);
        EXPECT_TRUE(error == sentinel);  // left as it was
        EXPECT_EQ(attachment->identifier()->string(), "image.png");
        EXPECT_TRUE(attachment->URL() == url);
        EXPECT_EQ(attachment->type()->string(), c.type);
    }
}

TEST_F(UNNotificationAttachmentTest, RefusesWhatThePlatformCantShowWithAnError) {
    // The folder, link and FIFO all have names ending in .png, so the extension can't be the
    // reason they are refused.
    ASSERT_EQ(mkdir(folder.file("folder.png").c_str(), 0755), 0);
    // A link at the last component is not followed, whatever it points to; a FIFO is not waited
    // on (nothing ever writes to this one).
    Ref<NSURL> linkTarget = fileOfSize("target.png", 10);
    // The target is a 10-byte .png, which would be accepted by its own path, so the refusal comes
    // from the link itself.
    ASSERT_EQ(symlink(linkTarget->path()->UTF8String(), folder.file("link.png").c_str()), 0);
    ASSERT_EQ(mkfifo(folder.file("fifo.png").c_str(), 0600), 0);
    struct Case {
        const char* name;
        Ref<NSURL> url;
        const char* typeHint;
        long code;
        const char* description;
    };
    // Code 100 covers URLs that don't lead to a usable file, 101 the type and 102 the size. The
    // image2.png row shows that an unknown hint is refused even though the extension is a known
    // one. The size rows are one byte over, such as 5 * 1048576 + 1 = 5242881 for audio.
    const Case cases[] = {
        {"no URL", nullptr, nullptr, 100, "Invalid attachment file URL"},
        {"not a file URL", NSURL::URLWithString("http://127.0.0.1/image.png"_ns), nullptr, 100,
         "Invalid attachment file URL"},
        {"missing file",
         NSURL::fileURLWithPath(NSString::stringWithUTF8String(folder.file("none.png")), false),
         nullptr, 100, "Invalid attachment file URL"},
        {"a folder",
         NSURL::fileURLWithPath(NSString::stringWithUTF8String(folder.file("folder.png")), false),
         nullptr, 100, "Invalid attachment file URL"},
        {"a link to an image",
         NSURL::fileURLWithPath(NSString::stringWithUTF8String(folder.file("link.png")), false),
         nullptr, 100, "Invalid attachment file URL"},
        {"a FIFO",
         NSURL::fileURLWithPath(NSString::stringWithUTF8String(folder.file("fifo.png")), false),
         nullptr, 100, "Invalid attachment file URL"},
        {"unknown extension", fileOfSize("notes.txt", 10), nullptr, 101,
         "Unrecognized attachment file type"},
        {"no extension", fileOfSize("image", 10), nullptr, 101,
         "Unrecognized attachment file type"},
        {"unknown type hint", fileOfSize("image2.png", 10), "public.text", 101,
         "Unrecognized attachment file type"},
        {"image over 10 MB", fileOfSize("big.png", 10 * kMegabyte + 1), nullptr, 102,
         "Invalid attachment file size"},
        {"audio over 5 MB", fileOfSize("big.wav", 5 * kMegabyte + 1), nullptr, 102,
         "Invalid attachment file size"},
        {"video over 50 MB", fileOfSize("big.avi", 50 * kMegabyte + 1), nullptr, 102,
         "Invalid attachment file size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<NSDictionary> options = typeHintOptions(c.typeHint);
        // Declared inside the loop so that an error left by one case can't satisfy the checks of
        // the next.
        Ref<NSError> error;
        EXPECT_FALSE(UNNotificationAttachment::attachmentWithIdentifier("image.png"_ns, c.url,
                                                                        options, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain()->string(), "UNErrorDomain");
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->localizedDescription()->string(), c.description);
        // No error slot at all is fine too.
        EXPECT_FALSE(UNNotificationAttachment::attachmentWithIdentifier("image.png"_ns, c.url,
                                                                        options, nullptr));
    }
}

TEST_F(UNNotificationAttachmentTest, RefusesAFileItCantRead) {
    // Permission bits don't stop root from opening a file, so the refusal expected below could not
    // be produced.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    Ref<NSURL> url = fileOfSize("secret.png", 10);
    // Done after the file has its size, since truncate needs write permission. The file can still
    // be found and its size read with stat; only opening it fails.
    ASSERT_EQ(chmod(url->path()->UTF8String(), 0), 0);
    Ref<NSError> error;
    EXPECT_FALSE(
        UNNotificationAttachment::attachmentWithIdentifier("secret.png"_ns, url, nullptr, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), UNErrorCodeAttachmentInvalidURL);
}

// The attachment holds the file that it checked, open: a file put in its place afterwards, over
// the size limit, is not the attachment's file. A link in a folder of the path is followed.
TEST_F(UNNotificationAttachmentTest, HoldsTheFileItCheckedWhateverLiesAtItsPathLater) {
    ASSERT_EQ(mkdir(folder.file("real").c_str(), 0755), 0);
    ASSERT_EQ(symlink(folder.file("real").c_str(), folder.file("linked").c_str()), 0);
    std::string path = folder.write("real/image.png", "the image");
    struct stat checked;
    // Records the inode before the swap, to compare with the file held afterwards.
    ASSERT_EQ(stat(path.c_str(), &checked), 0);
    Ref<UNNotificationAttachment> attachment = UNNotificationAttachment::attachmentWithIdentifier(
        "image.png"_ns,
        NSURL::fileURLWithPath(NSString::stringWithUTF8String(folder.file("linked/image.png")),
                               false),
        nullptr, nullptr);
    ASSERT_TRUE(attachment);
    ASSERT_TRUE(attachment->file() && *attachment->file());

    // 11 * 1048576 = 11534336 bytes is over the 10485760 allowed for an image, so a new check of
    // the path would refuse this file.
    Ref<NSURL> larger = fileOfSize("larger.png", 11 * kMegabyte);
    // The rename gives the path a different inode. The old file has lost its name but lives on
    // while a descriptor to it is open, and its inode number can't be reused meanwhile.
    ASSERT_EQ(rename(larger->path()->UTF8String(), path.c_str()), 0);
    struct stat held;
    ASSERT_EQ(fstat(attachment->file()->get(), &held), 0);
    EXPECT_EQ(held.st_ino, checked.st_ino);
    EXPECT_EQ(held.st_size, 9);
    // Zero-filled and longer than the 9 bytes of "the image", so the text is still terminated for
    // the string comparison. Reading with pread at offset 0 doesn't depend on the descriptor's
    // current position.
    char bytes[16] = {};
    EXPECT_EQ(pread(attachment->file()->get(), bytes, sizeof bytes, 0), 9);
    EXPECT_STREQ(bytes, "the image");
}

// Null and an empty string both count as no identifier. Both calls use the same URL, so an
// identifier derived from the path alone would come out equal and fail.
TEST_F(UNNotificationAttachmentTest, NoIdentifierGetsAUniqueOne) {
    Ref<NSURL> url = fileOfSize("image.png", 10);
    Ref<UNNotificationAttachment> first =
        UNNotificationAttachment::attachmentWithIdentifier(nullptr, url, nullptr, nullptr);
    Ref<UNNotificationAttachment> second =
        UNNotificationAttachment::attachmentWithIdentifier(""_ns, url, nullptr, nullptr);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->identifier()->string().size(), 36u);
    EXPECT_NE(first->identifier()->string(), second->identifier()->string());
}

TEST(UNNotificationServiceExtensionTest, TheBaseClassDeliversTheRequestsContentUnchanged) {
    Ref<UNNotificationContent> content = make<UNMutableNotificationContent>();
    Ref<UNNotificationRequest> request =
        UNNotificationRequest::requestWithIdentifier("id"_ns, content);
    // Declared before the service, and so destroyed after it, because the callback holds a
    // reference to this vector.
    std::vector<Ref<UNNotificationContent>> delivered;
    Ref<UNNotificationServiceExtension> service = make<UNNotificationServiceExtension>();
    service->didReceiveNotificationRequest(
        request, [&](Ref<UNNotificationContent> c) { delivered.push_back(c); });
    service->serviceExtensionTimeWillExpire();
    // Counted after both calls, so a second delivery when the time expires would make this 2.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_TRUE(delivered[0] == content);
}

}  // namespace
