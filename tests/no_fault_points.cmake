# cmake -DSHIPPED=PATH -DFAULTY=PATH -P no_fault_points.cmake
# The variable that chooses a fault is named only in the faulty build's executable; the shipped
# one compiled every fault point out.
file(STRINGS ${FAULTY} faulty_names REGEX "TAMSA_FAULT")
if(NOT faulty_names)
    message(FATAL_ERROR "${FAULTY} does not name TAMSA_FAULT: this check would see nothing")
endif()
file(STRINGS ${SHIPPED} shipped_names REGEX "TAMSA_FAULT")
if(shipped_names)
    message(FATAL_ERROR "${SHIPPED} holds fault injection code: ${shipped_names}")
endif()
