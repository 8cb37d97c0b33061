// tamsa: messages between the agents of a coding assistant. The run itself is in tamsa_core
// (tool.h), where the tests reach it.
#include "tamsa/tool.h"

int main(int argc, char** argv) {
    return tamsa::run_tool(tamsa::process_io(argc, argv));
}
