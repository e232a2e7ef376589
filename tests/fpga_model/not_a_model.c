/* A shared library without the model entry point. */
int not_a_model(void)
{
    return 0;
}
