/*
 * Builds a GL context on the given window; the destructor sends its message while that context
 * still exists.
 */
#include "Common/OpenGL/CObSampleDC.h"

CObSampleDC::CObSampleDC(LHandler* upper, plat::GLWindowHost* window)
    : LHandler(upper), fContext(window, nullptr) {}

CObSampleDC::CObSampleDC(LHandler* upper, plat::GLWindowHost* window, const COpenGLContext_Cca& partner)
    : LHandler(upper), fContext(window, partner) {}

CObSampleDC::~CObSampleDC() {
    Send(CObSampleDC_Destruct);
}
