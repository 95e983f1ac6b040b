# kv_ipc: the remote-control channel over loopback TCP (ipc_v2*), its frame codec and peer check, and the older
# local-socket channel (ipc, ipc_client, ipc_server). Qt Network; Qt Gui only because colours (QColor) travel as
# argument values.
add_library(kv_ipc STATIC
    kv/ipc/ipc.cpp
    kv/ipc/ipc.h
    kv/ipc/ipc_client.cpp
    kv/ipc/ipc_client.h
    kv/ipc/ipc_frame.cpp
    kv/ipc/ipc_frame.h
    kv/ipc/ipc_peer_uid.cpp
    kv/ipc/ipc_peer_uid.h
    kv/ipc/ipc_server.cpp
    kv/ipc/ipc_server.h
    kv/ipc/ipc_v2.cpp
    kv/ipc/ipc_v2.h
    kv/ipc/ipc_v2_client.cpp
    kv/ipc/ipc_v2_client.h
    kv/ipc/ipc_v2_response.cpp
    kv/ipc/ipc_v2_response.h
    kv/ipc/ipc_v2_server.cpp
    kv/ipc/ipc_v2_server.h
)
target_link_libraries(kv_ipc PUBLIC kv_core Qt5::Network Qt5::Gui)
set_target_properties(kv_ipc PROPERTIES AUTOMOC ON)
