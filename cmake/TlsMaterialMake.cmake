# Makes the TLS material (see TlsMaterial.cmake). Run as: cmake -DOPENSSL=... -DHOST_NAME=... -DOUT_DIR=... -P
# The authority may only issue for HOST_NAME (name constraint) and its key is destroyed once the server certificate
# is signed, so trusting ca.pem in a browser trusts nothing but this host name.
cmake_minimum_required(VERSION 3.25)

set(work ${OUT_DIR}/work)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
file(CHMOD ${work} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

function(run_openssl)
    execute_process(COMMAND ${OPENSSL} ${ARGN} WORKING_DIRECTORY ${work} RESULT_VARIABLE rc
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        file(REMOVE_RECURSE ${work})
        message(FATAL_ERROR "openssl ${ARGV0} failed (${rc}): ${err}")
    endif()
    set(openssl_output "${out}" PARENT_SCOPE)
endfunction()

file(WRITE ${work}/ca.cnf "[req]
distinguished_name = dn
prompt = no
x509_extensions = v3_ca
[dn]
O = Orvane
CN = Orvane Plugin Host local authority for ${HOST_NAME}
[v3_ca]
basicConstraints = critical,CA:TRUE,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
nameConstraints = critical,permitted;DNS:${HOST_NAME}
")
file(WRITE ${work}/server.cnf "[req]
distinguished_name = dn
prompt = no
[dn]
CN = ${HOST_NAME}
[v3_server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:${HOST_NAME}
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid,issuer
")

run_openssl(genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out ca.key)
run_openssl(req -x509 -new -config ca.cnf -key ca.key -sha256 -days 3650 -out ca.pem)
run_openssl(genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out server.key)
run_openssl(req -new -config server.cnf -key server.key -out server.csr)
run_openssl(x509 -req -in server.csr -CA ca.pem -CAkey ca.key -sha256 -days 397
            -extfile server.cnf -extensions v3_server -out server.pem)
file(REMOVE ${work}/ca.key ${work}/server.csr)

# The passphrase table: 13 entries, each naming a text (0 CA, 1 certificate, 2 key) and a position in it.
# Certificate positions fall inside the Base64 body; key positions inside the key's fixed header, the only part
# of the encrypted key that is known before the key is encrypted with the passphrase.
set(key_header "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-256-CBC,")
file(READ ${work}/ca.pem ca_text)
file(READ ${work}/server.pem cert_text)
run_openssl(rand -hex 26)
string(STRIP "${openssl_output}" random_hex)

function(pick_position text first last seed out_pos)
    math(EXPR span "${last} - ${first}")
    math(EXPR pos "${first} + (${seed} % ${span})")
    string(SUBSTRING "${text}" ${pos} 1 ch)
    while(NOT ch MATCHES "[A-Za-z0-9]")
        math(EXPR pos "${first} + ((${pos} - ${first} + 1) % ${span})")
        string(SUBSTRING "${text}" ${pos} 1 ch)
    endwhile()
    set(${out_pos} ${pos} PARENT_SCOPE)
endfunction()

function(body_range text out_first out_last)
    string(FIND "${text}" "\n" first)
    string(FIND "${text}" "-----END" last)
    math(EXPR first "${first} + 1")
    set(${out_first} ${first} PARENT_SCOPE)
    set(${out_last} ${last} PARENT_SCOPE)
endfunction()

body_range("${ca_text}" ca_first ca_last)
body_range("${cert_text}" cert_first cert_last)
string(LENGTH "${key_header}" key_last)
set(names sslCertCA sslCertificate sslPrivateKey)
set(table "")
set(password "")
foreach(i RANGE 12)
    math(EXPR hex_at "${i} * 4")
    string(SUBSTRING "${random_hex}" ${hex_at} 4 hex)
    math(EXPR seed "0x${hex}")
    math(EXPR which "${i} % 3")
    if(which EQUAL 0)
        pick_position("${ca_text}" ${ca_first} ${ca_last} ${seed} pos)
        string(SUBSTRING "${ca_text}" ${pos} 1 ch)
    elseif(which EQUAL 1)
        pick_position("${cert_text}" ${cert_first} ${cert_last} ${seed} pos)
        string(SUBSTRING "${cert_text}" ${pos} 1 ch)
    else()
        pick_position("${key_header}" 0 ${key_last} ${seed} pos)
        string(SUBSTRING "${key_header}" ${pos} 1 ch)
    endif()
    list(GET names ${which} name)
    string(APPEND table "{${name}, ${pos}},\n")
    string(APPEND password "${ch}")
endforeach()

set(ENV{ORVANE_TLS_KEY_PASSPHRASE} "${password}")
run_openssl(rsa -in server.key -aes256 -traditional -passout env:ORVANE_TLS_KEY_PASSPHRASE -out server-key.pem)
unset(ENV{ORVANE_TLS_KEY_PASSPHRASE})
file(REMOVE ${work}/server.key)
file(READ ${work}/server-key.pem key_text)
string(FIND "${key_text}" "${key_header}" header_at)
if(NOT header_at EQUAL 0)
    file(REMOVE_RECURSE ${work})
    message(FATAL_ERROR "openssl wrote the encrypted key in an unexpected form")
endif()
file(WRITE ${work}/key-table.inc "${table}")

foreach(piece ca.pem server.pem server-key.pem key-table.inc)
    file(RENAME ${work}/${piece} ${OUT_DIR}/${piece})
endforeach()
file(REMOVE_RECURSE ${work})
