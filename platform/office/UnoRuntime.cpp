#include "platform/office/UnoRuntime.h"

#include <cppuhelper/bootstrap.hxx>
#include <uno/environment.h>
#include <uno/lbnames.h>

#include <QByteArray>

#include <csignal>
#include <cstdlib>
#include <mutex>

namespace mendora::platform::office {

css::uno::Reference<css::uno::XComponentContext> LocalUnoContext() {
    // Held for the life of the process: taking the runtime down while bridge threads may still
    // run at exit would crash them.
    static css::uno::Reference<css::uno::XComponentContext>* context = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        // A bridge writes to the pipe of an office that may have been killed; that must give
        // the bridge an error, not end this process.
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            signal(SIGPIPE, SIG_IGN);
        if (qEnvironmentVariableIsEmpty("URE_BOOTSTRAP"))
            setenv("URE_BOOTSTRAP",
                   "vnd.sun.star.pathname:" MENDORA_LIBREOFFICE_PROGRAM_DIR "/fundamentalrc", 1);
        try {
            context = new css::uno::Reference<css::uno::XComponentContext>(
                cppu::defaultBootstrap_InitialComponentContext());
        } catch (const css::uno::Exception&) {
            context = nullptr;
        }
    });
    return context ? *context : css::uno::Reference<css::uno::XComponentContext>();
}

void MakeUnoRuntimeStatics() {
    const auto context = LocalUnoContext();
    if (!context.is())
        return;
    uno_Environment* environment = nullptr;
    uno_getEnvironment(&environment, rtl::OUString(CPPU_CURRENT_LANGUAGE_BINDING_NAME).pData,
                       nullptr);
    if (!environment)
        return;
    // The identifier of an object of ours, as handing it to the office computes it.
    if (environment->pExtEnv) {
        rtl_uString* identifier = nullptr;
        environment->pExtEnv->getObjectIdentifier(environment->pExtEnv, &identifier, context.get());
        if (identifier)
            rtl_uString_release(identifier);
    }
    environment->release(environment);
}

} // namespace mendora::platform::office
