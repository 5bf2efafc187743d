/*
 * Builds one plug-in instance from the module's factory. The component is created and initialised
 * first. The edit controller then comes either from the component itself or from a separate class
 * that is created and initialised on its own. The host becomes the component handler, and a
 * separate controller is joined to the component through both connection points. The destructor
 * undoes these steps in reverse and terminates the controller only when it was created separately.
 */
#include "Instance.h"

#include <stdexcept>

namespace vemo::gtkhost
{

using namespace Steinberg;

namespace
{

// Returns null when the object is null or lacks the interface, so callers test the pointer instead
// of a tresult.
template <typename Interface>
Interface* query(FUnknown* object)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface(Interface::iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*>(result);
}

} // namespace

Instance::Instance(const Module& module, HostContext& host)
{
    auto& factory = module.factory();
    if (factory.createInstance(module.effectClass(), Vst::IComponent::iid,
                               reinterpret_cast<void**>(&component)) != kResultOk ||
        component == nullptr)
        throw std::runtime_error("the factory made no component");
    if (component->initialize(host.unknown()) != kResultOk)
        throw std::runtime_error("the component refused to initialise");

    // A single-object plug-in answers both interfaces; its controller shares the component's
    // initialisation and is not terminated on its own.
    editController = query<Vst::IEditController>(component);
    if (editController == nullptr)
    {
        TUID controllerClass{};
        if (component->getControllerClassId(controllerClass) != kResultOk ||
            factory.createInstance(controllerClass, Vst::IEditController::iid,
                                   reinterpret_cast<void**>(&editController)) != kResultOk ||
            editController == nullptr)
            throw std::runtime_error("the plug-in has no edit controller");
        separateController = true;
        if (editController->initialize(host.unknown()) != kResultOk)
            throw std::runtime_error("the edit controller refused to initialise");
    }
    editController->setComponentHandler(&host);

    if (separateController)
    {
        componentPoint = query<Vst::IConnectionPoint>(component);
        controllerPoint = query<Vst::IConnectionPoint>(editController);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            // Each side connects to the other, so messages can travel in both directions.
            componentPoint->connect(controllerPoint);
            controllerPoint->connect(componentPoint);
        }
    }
}

Instance::~Instance()
{
    // Both directions are disconnected while the connection points are still held.
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect(controllerPoint);
        controllerPoint->disconnect(componentPoint);
    }
    if (componentPoint != nullptr)
        componentPoint->release();
    if (controllerPoint != nullptr)
        controllerPoint->release();
    if (editController != nullptr)
    {
        // The host is detached as component handler before terminate, so no edits reach it during
        // teardown.
        editController->setComponentHandler(nullptr);
        if (separateController)
            editController->terminate();
        editController->release();
    }
    if (component != nullptr)
    {
        // The component goes last, the reverse of the order in which it was set up.
        component->terminate();
        component->release();
    }
}

} // namespace vemo::gtkhost
