Install=Quenda
