#include "sim/machine_description.h"

namespace sim {

bool parseMachineText(const std::string&, const std::string& name, const std::string&, MachineDescription&,
                      std::string& error) {
    error = name + ": machine files are not read yet";
    return false;
}

bool parseMachineFile(const std::string& path, MachineDescription& description, std::string& error) {
    return parseMachineText("", path, "", description, error);
}

}  // namespace sim
