#include "app/run.hpp"

int main(int argc, char** argv) { return kestrova::run(argc, argv); }
