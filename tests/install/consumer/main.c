/* Calls into both installed libraries without a device: port 0 is no port, and both say so. */
#include <Q8Factory.h>
#include <Q8User.h>
#include <stdio.h>

int main(void) {
    uint8_t delay = 0;
    const Q8StatusCode user = Q8_CloseComm(0);
    const Q8StatusCode factory = Q8_GetMultiDropDelay(0, 126, &delay);
    printf("Q8_CloseComm(0) = %d, Q8_GetMultiDropDelay(0, ...) = %d\n", (int)user, (int)factory);
    return user == 128 && factory == 128 ? 0 : 1;
}
