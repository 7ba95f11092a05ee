#include "Common/OpenGL/COpenGLPoolWarmer.h"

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
    // Each goes to the pool as soon as it is made, so an owner early at start-up finds one.
    for (size_t i = 0; i < count && !fStop.load(); ++i)
        if (!COpenGLContext_Cca::MakeForPool()) return;
}
