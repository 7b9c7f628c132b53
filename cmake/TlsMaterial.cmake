# TLS material of the HTTPS listener, made by the build with the openssl command line and never committed:
#   <build>/tls/ca.pem          the issuing authority's certificate (trust it in tests and a local browser)
#   <build>/tls/server.pem      the server certificate for PLUGIN_HOST_NAME (subject CN and DNS SAN)
#   <build>/tls/server-key.pem  its RSA key, traditional encrypted PEM (AES-256-CBC)
#   <build>/tls/key-table.inc   the 13 (text, position) entries from which the program rebuilds the passphrase
# The material is made again only when a piece is missing or the host name changed; delete <build>/tls to renew it.
# It is embedded into the library orvane_tls_material as the raw-data resources "SSL_CertCA", "SSL_Certificate"
# and "SSL_PrivateKey", with the passphrase table.

find_program(ORVANE_OPENSSL_EXECUTABLE openssl REQUIRED)

set(ORVANE_TLS_DIR ${CMAKE_BINARY_DIR}/tls)
file(MAKE_DIRECTORY ${ORVANE_TLS_DIR})

# Rewritten only when the name changes, so that a new name (and only that) makes new material.
set(tls_host_stamp ${ORVANE_TLS_DIR}/host-name.txt)
set(tls_host_text "${PLUGIN_HOST_NAME}\n")
if(EXISTS ${tls_host_stamp})
    file(READ ${tls_host_stamp} tls_host_old)
else()
    set(tls_host_old "")
endif()
if(NOT tls_host_old STREQUAL tls_host_text)
    file(WRITE ${tls_host_stamp} "${tls_host_text}")
endif()

# A server certificate that expires within 30 days is made again with the rest of the material.
if(EXISTS ${ORVANE_TLS_DIR}/server.pem)
    execute_process(COMMAND ${ORVANE_OPENSSL_EXECUTABLE} x509 -checkend 2592000 -noout -in ${ORVANE_TLS_DIR}/server.pem
                    RESULT_VARIABLE tls_expiring OUTPUT_QUIET ERROR_QUIET)
    if(NOT tls_expiring EQUAL 0)
        file(REMOVE ${ORVANE_TLS_DIR}/server.pem)
    endif()
endif()

set(ORVANE_TLS_FILES ${ORVANE_TLS_DIR}/ca.pem ${ORVANE_TLS_DIR}/server.pem ${ORVANE_TLS_DIR}/server-key.pem
                     ${ORVANE_TLS_DIR}/key-table.inc)
add_custom_command(
    OUTPUT ${ORVANE_TLS_FILES}
    COMMAND ${CMAKE_COMMAND} -DOPENSSL=${ORVANE_OPENSSL_EXECUTABLE} -DHOST_NAME=${PLUGIN_HOST_NAME}
            -DOUT_DIR=${ORVANE_TLS_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/TlsMaterialMake.cmake
    DEPENDS ${tls_host_stamp}
    COMMENT "Making the TLS material for ${PLUGIN_HOST_NAME}"
    VERBATIM)

set(tls_source ${CMAKE_BINARY_DIR}/generated/TlsMaterial.cpp)
add_custom_command(
    OUTPUT ${tls_source}
    COMMAND ${CMAKE_COMMAND} -DIN_DIR=${ORVANE_TLS_DIR} -DOUT_FILE=${tls_source}
            -P ${CMAKE_CURRENT_LIST_DIR}/TlsMaterialEmbed.cmake
    DEPENDS ${ORVANE_TLS_FILES} ${CMAKE_CURRENT_LIST_DIR}/TlsMaterialEmbed.cmake
    COMMENT "Embedding the TLS material"
    VERBATIM)

add_library(orvane_tls_material STATIC ${tls_source})
target_include_directories(orvane_tls_material PUBLIC ${PROJECT_SOURCE_DIR}/src)
