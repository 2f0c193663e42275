// A driver the host may create and destroy as often as it likes over one file-writing driver
// that outlives it, so a test or a benchmark can read what was played after the host let go.
// Each call is passed on; a subclass changes what it needs to. Header-only.
#pragma once

#include "platform/asio/AsioDriver.h"
#include "platform/asio/AsioDriverFile.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace testing_support {

class SharedFileDriver : public IAsioDriver {
public:
    explicit SharedFileDriver(std::shared_ptr<CAsioDriverFile> driver)
        : m_driver(std::move(driver)) {}
    // As a driver released by the host would: it stops and gives its buffers back.
    ~SharedFileDriver() override {
        m_driver->stop();
        m_driver->disposeBuffers();
    }
    bool init(void* sysRef) override { return m_driver->init(sysRef); }
    void getDriverName(char name[32]) override { m_driver->getDriverName(name); }
    int32_t getDriverVersion() override { return m_driver->getDriverVersion(); }
    void getErrorMessage(char message[124]) override { m_driver->getErrorMessage(message); }
    AsioError start() override { return m_driver->start(); }
    AsioError stop() override { return m_driver->stop(); }
    AsioError getChannels(int32_t* i, int32_t* o) override { return m_driver->getChannels(i, o); }
    AsioError getLatencies(int32_t* i, int32_t* o) override { return m_driver->getLatencies(i, o); }
    AsioError getBufferSize(int32_t* a, int32_t* b, int32_t* c, int32_t* d) override {
        return m_driver->getBufferSize(a, b, c, d);
    }
    AsioError canSampleRate(AsioSampleRate r) override { return m_driver->canSampleRate(r); }
    AsioError getSampleRate(AsioSampleRate* r) override { return m_driver->getSampleRate(r); }
    AsioError setSampleRate(AsioSampleRate r) override { return m_driver->setSampleRate(r); }
    AsioError getSamplePosition(AsioSamples* p, AsioTimeStamp* s) override {
        return m_driver->getSamplePosition(p, s);
    }
    AsioError getChannelInfo(AsioChannelInfo* info) override {
        return m_driver->getChannelInfo(info);
    }
    AsioError createBuffers(AsioBufferInfo* infos, int32_t count, int32_t size,
                            const AsioCallbacks* callbacks) override {
        return m_driver->createBuffers(infos, count, size, callbacks);
    }
    AsioError disposeBuffers() override { return m_driver->disposeBuffers(); }
    AsioError future(int32_t selector, void* param) override {
        return m_driver->future(selector, param);
    }
    AsioError outputReady() override { return m_driver->outputReady(); }

private:
    std::shared_ptr<CAsioDriverFile> m_driver;
};

// The driver list of a test: one "file" driver under the name given, whose every open is a
// SharedFileDriver over the one file-writing driver (or what make returns for it).
class SharedFileDriverList final : public IAsioDriverList {
public:
    using Make = std::function<std::unique_ptr<IAsioDriver>(std::shared_ptr<CAsioDriverFile>)>;
    SharedFileDriverList(std::string name, std::shared_ptr<CAsioDriverFile> driver,
                         Make make = nullptr)
        : m_driver(std::move(driver)), m_make(std::move(make)) {
        m_entry.name = std::move(name);
        m_entry.type = "file";
    }
    int Count() const override { return 1; }
    const AsioDriverEntry* Entry(int index) const override {
        return index == 0 ? &m_entry : nullptr;
    }
    std::unique_ptr<IAsioDriver> Create(int index) override {
        if (index != 0)
            return nullptr;
        if (m_make)
            return m_make(m_driver);
        return std::make_unique<SharedFileDriver>(m_driver);
    }

private:
    std::shared_ptr<CAsioDriverFile> m_driver;
    Make m_make;
    AsioDriverEntry m_entry;
};

} // namespace testing_support
