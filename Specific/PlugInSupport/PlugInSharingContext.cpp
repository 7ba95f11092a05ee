/*
 * Makes and destroys a patch's own GL context; repeated calls to either method are harmless, as
 * the held pointer decides.
 */
#include "Specific/PlugInSupport/PlugInSharingContext.h"

namespace plugin {

bool PlugInSharingContext::Create(plat::PlugInContext& context) {
    if (!fContext) fContext = context.CreateSharingContext();
    return fContext != nullptr;
}

void PlugInSharingContext::Destroy(plat::PlugInContext& context) {
    if (!fContext) return;
    // Steps off the context before it is destroyed.
    if (context.CurrentContext() == fContext) (void)context.MakeCurrent(context.GLContext());
    context.DestroyContext(fContext);
    fContext = nullptr;
}

}  // namespace plugin
