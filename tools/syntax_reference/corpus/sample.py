#!/usr/bin/env python3
@decorator.name
def f(x, *args, **kw):
    """Doc string
    with \""" escape"""
    s = rb'raw\'bytes' + f"{x}" + u'''start
    end'''
    return [0x1F, 1_000, 2.5e-3j, None, True, self] if x else Foo
