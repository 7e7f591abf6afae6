/*
 * Exercises the platform COM layer: reference counting in platform::com::Object, BSTR and VARIANT
 * handling, per-thread initialisation counts, and class creation through registered factories.
 * Probe is the counted object throughout; it sets a caller's flag in its destructor, so tests can
 * see exactly when the last Release frees it. Tests that touch CoInitialize run in OnFreshThread,
 * so each one begins on a thread that has never initialised COM and leaves nothing behind for the
 * others.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/api/com.h"
#include "platform/api/taskschd.h"
#include "platform/com/ComObject.h"

namespace {

// A counted object that records its destruction.
class Probe final : public platform::com::Object<IDispatch> {
public:
    explicit Probe(bool* destroyed) : destroyed_(destroyed) {}
    ~Probe() override { *destroyed_ = true; }

private:
    bool* destroyed_;
};

TAVREL_DEFINE_GUID(kOtherIid, 0x12345678, 0x1234, 0x1234, 1, 2, 3, 4, 5, 6, 7, 8);
TAVREL_DEFINE_GUID(kTestClass, 0x0A0B0C0D, 0x1111, 0x2222, 9, 9, 9, 9, 9, 9, 9, 9);

// Runs `body` on a thread of its own, so that it starts without COM initialised.
template <class F>
void OnFreshThread(F body) {
    std::thread(body).join();
}

TEST(Com, ObjectCountsReferencesAndDeletesItselfAtZero) {
    bool destroyed = false;
    auto* probe = new Probe(&destroyed);
    // A new Probe starts with one reference, so the first AddRef returns 2.
    EXPECT_EQ(probe->AddRef(), 2u);

    IUnknown* unknown = nullptr;
    ASSERT_EQ(probe->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // IUnknown is answered with the IDispatch pointer itself, and the query adds a reference,
    // bringing the count to 3.
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(static_cast<IDispatch*>(probe)));
    void* other = reinterpret_cast<void*>(1);
    // A missing interface gives E_NOINTERFACE and nulls the out pointer, which is why the pointer
    // starts as a non-null marker.
    EXPECT_EQ(probe->QueryInterface(kOtherIid, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    // The count goes 3, 2, 1, and only the release to 0 runs the destructor.
    EXPECT_EQ(unknown->Release(), 2u);
    EXPECT_EQ(probe->Release(), 1u);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(probe->Release(), 0u);
    EXPECT_TRUE(destroyed);
}

TEST(Com, BstrIsLengthPrefixedAndKeepsEmbeddedZeros) {
    const OLECHAR text[] = {u'a', 0, u'b', u'c'};
    BSTR s = SysAllocStringLen(text, 4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 4u);
    EXPECT_EQ(SysStringByteLen(s), 8u);
    std::uint32_t prefix = 0;
    // The four bytes before the first character hold the length in bytes, 8 for four UTF-16 units,
    // not the count of characters.
    std::memcpy(&prefix, reinterpret_cast<const char*>(s) - 4, 4);
    EXPECT_EQ(prefix, 8u);
    EXPECT_EQ(std::u16string(s, 4), std::u16string(text, 4));
    // A zero follows the stored length even though the content holds a zero of its own.
    EXPECT_EQ(s[4], 0);
    SysFreeString(s);

    BSTR blank = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(SysStringLen(blank), 3u);
    // With no source text, the three characters come back as zeros and the terminator makes a
    // fourth.
    EXPECT_EQ(std::u16string(blank, 4), std::u16string(4, u'\0'));
    SysFreeString(blank);

    BSTR chinese = SysAllocString(u"检查更新");
    EXPECT_EQ(SysStringLen(chinese), 4u);
    SysFreeString(chinese);

    // Null is accepted by all three calls: allocation returns null, the length is 0, and freeing
    // does nothing.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Com, VariantClearReleasesWhatTheValueOwns) {
    VARIANT text;
    VariantInit(&text);
    EXPECT_EQ(text.vt, VT_EMPTY);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"GetDecrypt");
    EXPECT_EQ(VariantClear(&text), S_OK);
    EXPECT_EQ(text.vt, VT_EMPTY);

    // An interface value holds one reference, given back on clearing.
    bool destroyed = false;
    auto* probe = new Probe(&destroyed);
    VARIANT dispatch;
    VariantInit(&dispatch);
    dispatch.vt = VT_DISPATCH;
    dispatch.pdispVal = probe;
    // The AddRef and Release pair shows the count is 1, so the variant's reference is the only one
    // and clearing it destroys the Probe.
    EXPECT_EQ(probe->AddRef(), 2u);
    probe->Release();
    EXPECT_EQ(VariantClear(&dispatch), S_OK);
    EXPECT_EQ(dispatch.vt, VT_EMPTY);
    EXPECT_TRUE(destroyed);

    // A reference owns nothing; an unknown type is refused and left alone.
    LONG number = 7;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_I4 | VT_BYREF;
    ref.plVal = &number;
    EXPECT_EQ(VariantClear(&ref), S_OK);
    EXPECT_EQ(number, 7);
    VARIANT odd;
    VariantInit(&odd);
    odd.vt = 0x0FFF;
    EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
    EXPECT_EQ(odd.vt, 0x0FFF);

    VARIANT flag;
    VariantInit(&flag);
    flag.vt = VT_BOOL;
    flag.boolVal = VARIANT_TRUE;
    // VARIANT_TRUE has all sixteen bits set, which is read here as unsigned.
    EXPECT_EQ(static_cast<std::uint16_t>(flag.boolVal), 0xFFFFu);
}

TEST(Com, InitialisationIsCountedPerThread) {
    OnFreshThread([] {
        ITaskService* service = nullptr;
        // Before CoInitialize, creation fails with CO_E_NOTINITIALIZED and the out pointer stays
        // null.
        EXPECT_EQ(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_ALL, IID_ITaskService,
                                   reinterpret_cast<void**>(&service)),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(service, nullptr);
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        // A second CoInitialize on the same thread returns S_FALSE, and asking for the
        // multithreaded model afterwards gives RPC_E_CHANGED_MODE.
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        // The model belongs to the thread, so a new thread may still choose the multithreaded one.
        OnFreshThread([] { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); });
        // After one CoUninitialize creation still works, and only the second one ends COM on this
        // thread, so two initialisations were counted.
        CoUninitialize();
        EXPECT_EQ(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_ALL, IID_ITaskService,
                                   reinterpret_cast<void**>(&service)),
                  S_OK);
        ASSERT_NE(service, nullptr);
        service->Release();
        CoUninitialize();
        EXPECT_EQ(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_ALL, IID_ITaskService,
                                   reinterpret_cast<void**>(&service)),
                  CO_E_NOTINITIALIZED);
        // Once the count is back to zero, CoInitialize starts over with S_OK.
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
    });
}

TEST(Com, CreateInstanceFindsRegisteredClassesOnly) {
    OnFreshThread([] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        void* object = reinterpret_cast<void*>(1);
        // Before registration the class is unknown and the out pointer is cleared.
        EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
                  REGDB_E_CLASSNOTREG);
        EXPECT_EQ(object, nullptr);

        bool destroyed = false;
        // The factory queries the requested interface and then drops its own reference, so the
        // caller holds the only one, or the Probe is freed at once if the query fails.
        platform::com::RegisterClassFactory(kTestClass, [&](REFIID riid, void** out) {
            auto* probe = new Probe(&destroyed);
            HRESULT hr = probe->QueryInterface(riid, out);
            probe->Release();
            return hr;
        });
        IDispatch* dispatch = nullptr;
        ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&dispatch)),
                  S_OK);
        // Release returns 0 and the Probe is destroyed, which shows the factory kept no reference.
        EXPECT_EQ(dispatch->Release(), 0u);
        EXPECT_TRUE(destroyed);

        destroyed = false;
        EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, kOtherIid, &object),
                  E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
        EXPECT_TRUE(destroyed);  // the refused object did not leak

        bool outerDestroyed = false;
        auto* outer = new Probe(&outerDestroyed);
        // Passing an outer object asks for aggregation, which is refused with
        // CLASS_E_NOAGGREGATION, so the outer Probe is released here.
        EXPECT_EQ(CoCreateInstance(kTestClass, outer, CLSCTX_ALL, IID_IUnknown, &object),
                  CLASS_E_NOAGGREGATION);
        outer->Release();

        // After unregistering, the class is unknown again.
        platform::com::UnregisterClassFactory(kTestClass);
        EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
                  REGDB_E_CLASSNOTREG);
        CoUninitialize();
    });
}

}  // namespace
