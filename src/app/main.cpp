/*
 * Hands the command line to CControlApp::Run, whose result becomes the exit code.
 */
#include "app/ControlApp.h"

int main(int argc, char** argv)
{
    return CControlApp::Run(argc, argv);
}
