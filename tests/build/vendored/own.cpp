// Gives the constant 2 on every call, touching no shared state.
int own()
{
    int unused = 0;
    return 2;
}
