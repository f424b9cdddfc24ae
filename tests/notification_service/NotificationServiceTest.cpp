#include <gtest/gtest.h>

#include <vector>

#include "NotificationService.h"
#include "runtime/ClassRegistry.h"
#include "support/CapturedStandardError.h"
#include "user_notifications/UNNotificationAttachment.h"

namespace {

// The service object as the platform makes it: by name.
Ref<NotificationService> makeService() {
    return ref_cast<NotificationService>(
        objc_createInstanceOfClass(objc_getClass("NotificationService")));
}

Ref<UNMutableNotificationContent> makeContent(const char* title) {
    Ref<UNMutableNotificationContent> content = make<UNMutableNotificationContent>();
    content->setTitle(NSString::stringWithUTF8String(title));
    NSDictionary::Entries payload;
    payload["aps"] = NSDictionary::dictionary();
    content->setUserInfo(make<NSDictionary>(std::move(payload)));
    return content;
}

// A content handler that records the contents it is called with.
struct RecordingHandler {
    std::vector<Ref<UNNotificationContent>> calls;
    UNNotificationContentHandler block() {
        return [this](Ref<UNNotificationContent> content) { calls.push_back(std::move(content)); };
    }
};

TEST(NotificationServiceTest, IsMadeByNameAsAServiceExtensionAndStartsEmpty) {
    Class cls = objc_getClass("NotificationService");
    ASSERT_TRUE(cls);
    EXPECT_TRUE(cls->isSubclassOfClass(UNNotificationServiceExtension::classObject()));
    Ref<NotificationService> service = makeService();
    ASSERT_TRUE(service);
    EXPECT_FALSE(service->contentHandler());
    EXPECT_FALSE(service->content());
}

TEST(NotificationServiceTest, StoresItsOwnCopyOfTheHandler) {
    Ref<NotificationService> service = makeService();
    int firstCalls = 0, laterCalls = 0;
    UNNotificationContentHandler given = [&](Ref<UNNotificationContent>) { ++firstCalls; };
    service->setContentHandler(given);
    given = [&](Ref<UNNotificationContent>) { ++laterCalls; };  // the stored copy is not affected

    service->contentHandler()(nullptr);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(laterCalls, 0);

    service->setContentHandler(service->contentHandler());  // storing the stored one again
    service->contentHandler()(nullptr);
    EXPECT_EQ(firstCalls, 2);
}

TEST(NotificationServiceTest, HoldsTheContentObjectItselfAndSharesIt) {
    Ref<NotificationService> service = makeService();
    Ref<UNMutableNotificationContent> content = makeContent("t");
    service->setContent(content);
    EXPECT_TRUE(service->content() == content);

    // What is done to the object shows through the property.
    Ref<NSObject> attachments[] = {
        make<UNNotificationAttachment>("image.png"_ns, nullptr, "public.png"_ns)};
    content->setAttachments(NSArray::arrayWithObjects(attachments, 1));
    EXPECT_EQ(service->content()->attachments()->count(), 1u);

    service->setContent(service->content());  // storing the stored one again
    EXPECT_TRUE(service->content() == content);
    EXPECT_EQ(service->content()->attachments()->count(), 1u);
}

TEST(NotificationServiceTest, NoneEmptiesEitherProperty) {
    Ref<NotificationService> service = makeService();
    service->setContentHandler([](Ref<UNNotificationContent>) {});
    service->setContent(makeContent("t"));
    service->setContentHandler(nullptr);
    service->setContent(nullptr);
    EXPECT_FALSE(service->contentHandler());
    EXPECT_FALSE(service->content());
}

TEST(NotificationServiceTest, ValuesStayAfterCompletionUntilTheNextRequestReplacesBoth) {
    Ref<NotificationService> service = makeService();
    RecordingHandler first, second;
    Ref<UNMutableNotificationContent> firstContent = makeContent("first");
    service->setContentHandler(first.block());
    service->setContent(firstContent);
    service->exitGracefully(""_ns);
    ASSERT_EQ(first.calls.size(), 1u);
    EXPECT_TRUE(service->content() == firstContent);
    ASSERT_TRUE(service->contentHandler());

    Ref<UNMutableNotificationContent> secondContent = makeContent("second");
    service->setContentHandler(second.block());
    service->setContent(secondContent);
    EXPECT_TRUE(service->content() == secondContent);
    service->contentHandler()(nullptr);
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(second.calls.size(), 1u);
}

TEST(NotificationServiceTest, ExitHandsACopyToTheHandlerOnceAndLeavesTheStoredContentAsItWas) {
    Ref<NotificationService> service = makeService();
    RecordingHandler handler;
    Ref<UNMutableNotificationContent> stored = makeContent("Daily reward");
    Ref<NSArray> attachments = stored->attachments();
    service->setContentHandler(handler.block());
    service->setContent(stored);

    CapturedStandardError log;
    service->exitGracefully("[TovrelNotificationService] no ab"_ns);
    std::string logged = log.text();

    ASSERT_EQ(handler.calls.size(), 1u);
    Ref<UNNotificationContent> delivered = handler.calls[0];
    ASSERT_TRUE(delivered);
    EXPECT_FALSE(delivered == stored);
    EXPECT_TRUE(delivered->isKindOfClass(UNMutableNotificationContent::classObject()));
    EXPECT_EQ(delivered->title()->string(), "Daily reward");  // the title is kept
    EXPECT_TRUE(delivered->userInfo() == stored->userInfo());
    EXPECT_TRUE(service->content() == stored);
    EXPECT_EQ(stored->title()->string(), "Daily reward");
    EXPECT_TRUE(stored->attachments() == attachments);

    EXPECT_NE(logged.find("] [TovrelNotificationService] no ab\n"), std::string::npos) << logged;
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1);
}

TEST(NotificationServiceTest, ExitWithTheEmptyTextLogsNothing) {
    Ref<NotificationService> service = makeService();
    RecordingHandler handler;
    service->setContentHandler(handler.block());
    service->setContent(makeContent("kept"));
    CapturedStandardError log;
    service->exitGracefully(""_ns);
    EXPECT_EQ(log.text(), "");
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0]->title()->string(), "kept");
}

TEST(NotificationServiceTest, ExitWithoutContentHandsNoneToTheHandlerOnce) {
    Ref<NotificationService> service = makeService();
    RecordingHandler handler;
    service->setContentHandler(handler.block());
    CapturedStandardError log;
    service->exitGracefully("[TovrelNotificationService] no content"_ns);
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_FALSE(handler.calls[0]);
}

TEST(NotificationServiceTest, TimeOutDeliversTheStoredObjectItselfOnlyWhenBothAreSet) {
    struct Case {
        const char* name;
        bool handler;
        bool content;
        std::size_t calls;
    };
    const Case cases[] = {
        {"neither", false, false, 0},
        {"handler alone", true, false, 0},
        {"content alone", false, true, 0},
        {"both", true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<NotificationService> service = makeService();
        RecordingHandler handler;
        Ref<UNMutableNotificationContent> stored = makeContent("as it came");
        Ref<NSDictionary> userInfo = stored->userInfo();
        if (c.handler) service->setContentHandler(handler.block());
        if (c.content) service->setContent(stored);

        service->serviceExtensionTimeWillExpire();

        ASSERT_EQ(handler.calls.size(), c.calls);
        if (c.calls) {
            EXPECT_TRUE(handler.calls[0] == stored);  // the same object, not a copy
        }
        EXPECT_EQ(stored->title()->string(), "as it came");
        EXPECT_TRUE(stored->userInfo() == userInfo);
        EXPECT_EQ(static_cast<bool>(service->content()), c.content);
        EXPECT_EQ(static_cast<bool>(service->contentHandler()), c.handler);
    }
}

}  // namespace
