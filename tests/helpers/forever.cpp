// A program that never ends on its own, for the suite's check that every run has a deadline.
#include <unistd.h>

int main()
{
    for (;;)
        ::pause();
}
