#include "Common/OpenGL/COpenGLPoolWarmer.h"

#include <memory>
#include <vector>

#include "Common/OpenGL/COpenGLContext_Cca.h"

COpenGLPoolWarmer::COpenGLPoolWarmer(size_t count) : fThread([this, count] { Run(count); }) {}

COpenGLPoolWarmer::~COpenGLPoolWarmer() {
    fStop.store(true);
    Wait();
}

void COpenGLPoolWarmer::Wait() {
    if (fThread.joinable()) fThread.join();
}

void COpenGLPoolWarmer::Run(size_t count) {
    // All are made before any goes back: a context made takes a kept one first.
    std::vector<std::unique_ptr<COpenGLContext_Cca>> made;
    for (size_t i = 0; i < count && !fStop.load(); ++i) {
        auto context = std::make_unique<COpenGLContext_Cca>(nullptr, nullptr);
        if (!context->valid()) break;
        made.push_back(std::move(context));
    }
    made.clear();  // each goes to the pool
}
