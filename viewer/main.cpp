#include "zolva.h"

int main() { zolva::main(); }
