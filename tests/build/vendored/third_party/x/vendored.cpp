// Gives the constant 1 on every call, whatever ran before it.
int vendored()
{
    int unused = 0;
    return 1;
}
