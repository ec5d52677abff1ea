#include "Components/networking/VirtualEthernet.h"

HALVANE_CONNECTOR_CLASSES_SM(HALVANE_INSTANTIATE_CONNECTOR_CLASS, (void(EthernetFrame*)))
