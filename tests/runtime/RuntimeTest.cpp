#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/NSDictionary.h"
#include "foundation/NSString.h"
#include "runtime/AutoreleasePool.h"
#include "runtime/ClassRegistry.h"

namespace {

std::vector<int>* gDeallocations = nullptr;

}  // namespace

OBJC_CLASS_DECLARE(TrackedObject);

class TrackedObject : public NSObject {
    OBJC_CLASS_INTERFACE(TrackedObject);

public:
    explicit TrackedObject(int tag = 0) : tag_(tag) {}
    ~TrackedObject() override {
        if (gDeallocations) gDeallocations->push_back(tag_);
    }

private:
    int tag_;
};

OBJC_REGISTERED_CLASS_IMPLEMENTATION(TrackedObject, NSObject, nullptr);

namespace {

class RuntimeTest : public testing::Test {
protected:
    void SetUp() override { gDeallocations = &deallocations; }
    void TearDown() override { gDeallocations = nullptr; }
    std::vector<int> deallocations;
};

TEST_F(RuntimeTest, RefsHoldAndReleaseTheObject) {
    Ref<TrackedObject> first = make<TrackedObject>(1);
    EXPECT_EQ(first->retainCount(), 1);
    {
        Ref<NSObject> second = first;
        EXPECT_EQ(first->retainCount(), 2);
        EXPECT_TRUE(second == first);
    }
    EXPECT_EQ(first->retainCount(), 1);
    first = nullptr;
    EXPECT_EQ(deallocations, std::vector<int>{1});
}

TEST_F(RuntimeTest, PoolPopReleasesWhatWasAutoreleasedSinceItsPush) {
    void* outer = objc_autoreleasePoolPush();
    make<TrackedObject>(1)->autorelease()->retain();  // a hold for the pool
    void* inner = objc_autoreleasePoolPush();
    make<TrackedObject>(2)->autorelease()->retain();
    make<TrackedObject>(3)->autorelease()->retain();
    EXPECT_TRUE(deallocations.empty());
    objc_autoreleasePoolPop(inner);
    EXPECT_EQ(deallocations, (std::vector<int>{3, 2}));
    objc_autoreleasePoolPop(outer);
    EXPECT_EQ(deallocations, (std::vector<int>{3, 2, 1}));
}

TEST_F(RuntimeTest, PoppingAnOuterPoolDrainsTheInnerOnesToo) {
    void* outer = objc_autoreleasePoolPush();
    objc_autoreleasePoolPush();
    make<TrackedObject>(7)->autorelease()->retain();
    objc_autoreleasePoolPop(outer);
    EXPECT_EQ(deallocations, std::vector<int>{7});
}

TEST_F(RuntimeTest, KindTestsFollowTheClassHierarchy) {
    Ref<NSObject> mutableDictionary = make<NSMutableDictionary>();
    Ref<NSObject> text = "x"_ns;
    EXPECT_TRUE(mutableDictionary->isKindOfClass(NSDictionary::classObject()));
    EXPECT_TRUE(mutableDictionary->isKindOfClass(NSObject::classObject()));
    EXPECT_FALSE(mutableDictionary->isKindOfClass(NSString::classObject()));
    EXPECT_FALSE(make<NSDictionary>()->isKindOfClass(NSMutableDictionary::classObject()));
    EXPECT_TRUE(make<NSMutableString>("y")->isKindOfClass(NSString::classObject()));
    EXPECT_FALSE(text->isKindOfClass(nullptr));
}

TEST_F(RuntimeTest, RegisteredClassesAreFoundByNameInTheLoadedImages) {
    Class cls = objc_getClass("TrackedObject");
    ASSERT_EQ(cls, TrackedObject::classObject());
    Ref<NSObject> instance = objc_createInstanceOfClass(cls);
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->objcClass(), cls);
    instance = nullptr;
    EXPECT_EQ(deallocations, std::vector<int>{0});

    EXPECT_EQ(objc_getClass("NoSuchClass"), nullptr);
    EXPECT_EQ(objc_getClass(nullptr), nullptr);
    // Classes that are not made by name are not listed.
    EXPECT_EQ(objc_getClass("NSDictionary"), nullptr);
    EXPECT_FALSE(objc_createInstanceOfClass(nullptr));
}

TEST_F(RuntimeTest, AClassSideIsFoundOnlyForTheInterfaceItNames) {
    // The interface's name as another image would hold it: the same text at another address.
    const std::string otherImagesName = "ToolClassMethods";
    const objc_class_side tool{"ToolClassMethods"};
    const objc_class_side unnamed{nullptr};
    struct Case {
        const char* name;
        const objc_class_side* side;
        const char* interface;
        bool found;
    };
    const Case cases[] = {
        {"the named interface", &tool, otherImagesName.c_str(), true},
        {"another interface", &tool, "EngineFrameworkClassMethods", false},
        {"a name that only starts the same", &tool, "Tool", false},
        {"no interface asked for", &tool, nullptr, false},
        {"a class side that names none", &unnamed, "ToolClassMethods", false},
        {"no class side", nullptr, "ToolClassMethods", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const objc_class cls{"Tool", NSObject::classObject(), nullptr, c.side};
        EXPECT_EQ(cls.classSideFor(c.interface), c.found ? c.side : nullptr);
    }
}

}  // namespace
